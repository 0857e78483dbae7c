# Install rules and packages: `cmake --install` puts the two plug-in bundles
# where hosts look for them under the prefix, the application and the renderer
# in bin, the application's desktop files under share, and the documents in the
# package's doc folder; `cpack` makes a .deb and a .tar.gz.

# Plug-in hosts look in <prefix>/lib/vst3 and <prefix>/lib/lv2 (lib64 on
# systems whose libraries live there), never in a Debian multiarch folder.
if(CMAKE_INSTALL_LIBDIR MATCHES "^lib/.*-linux-gnu")
    set(VASKEL_PLUGIN_LIBDIR lib)
else()
    set(VASKEL_PLUGIN_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
endif()

set(VASKEL_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/vaskel")

install(DIRECTORY "${VASKEL_VST3_BUNDLE}" DESTINATION "${VASKEL_PLUGIN_LIBDIR}/vst3"
    USE_SOURCE_PERMISSIONS COMPONENT vaskel)
install(DIRECTORY "${VASKEL_LV2_BUNDLE}" DESTINATION "${VASKEL_PLUGIN_LIBDIR}/lv2"
    USE_SOURCE_PERMISSIONS COMPONENT vaskel)

# The plug-ins are installed as folders, so `--strip` and cpack strip their
# binaries here (the renderer, a target, is stripped by CMake itself).
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        file(GLOB_RECURSE plugins \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VASKEL_PLUGIN_LIBDIR}/*/Vaskel.*/*.so\")
        foreach(plugin \${plugins})
            execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${plugin}\" COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()" COMPONENT vaskel)

if(TARGET vaskel-render)
    install(TARGETS vaskel-render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT vaskel)
endif()

# The application with its desktop entry, icon and AppStream data: a component
# of its own, which the main command installs for the user under ~/.local.
# The AppStream ID is the reverse of the maker's own mail domain.
set(CPACK_PACKAGE_VENDOR "${VASKEL_COMPANY}")
set(VASKEL_APPSTREAM_ID "invalid.orlenta.vaskel")

# What Vaskel is and what comes with it: one text for the software centres'
# AppStream data and the package's description.
string(CONCAT VASKEL_DESCRIPTION
    "Vaskel passes every sample through one fixed chain: a PHASE gain modulation, "
    "a flanger, a feedback echo over a two-second delay memory, a dry/wet mix and "
    "a tanh soft clip. Seven rotary knobs in a dark, resizable window shape the sound.")
string(CONCAT VASKEL_CONTENTS
    "The application vaskel plays live through JACK or ALSA, in its window or, "
    "with --headless, as a JACK client with no window. The same effect comes as VST3 and "
    "LV2 plug-ins for audio workstations, and vaskel-render runs audio files (WAV, "
    "AIFF, FLAC, Ogg Vorbis) through it.")
configure_file(packaging/vaskel.metainfo.xml.in "${CMAKE_CURRENT_BINARY_DIR}/packaging/${VASKEL_APPSTREAM_ID}.metainfo.xml" @ONLY)

install(TARGETS Vaskel_Standalone
    RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT app
    BUNDLE DESTINATION Applications COMPONENT app)
install(FILES packaging/vaskel.desktop DESTINATION "${CMAKE_INSTALL_DATADIR}/applications" COMPONENT app)
install(FILES packaging/vaskel.svg DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps" COMPONENT app)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/packaging/${VASKEL_APPSTREAM_ID}.metainfo.xml"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo" COMPONENT app)

# The live rig's user service, pointing at the application where it is
# installed: under the user's own ~/.local, where systemd looks for a user's
# units in share/systemd/user; under any other prefix in lib/systemd/user.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    install(CODE "
        set(VASKEL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
        set(unit_dir lib/systemd/user)
        if(CMAKE_INSTALL_PREFIX STREQUAL \"\$ENV{HOME}/.local\")
            set(unit_dir share/systemd/user)
        endif()
        set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${unit_dir}/vaskel-headless.service\")
        message(STATUS \"Installing: \${unit}\")
        configure_file(\"${PROJECT_SOURCE_DIR}/packaging/vaskel-headless.service.in\" \"\${unit}\" @ONLY)" COMPONENT app)
endif()

# The programs' manual pages, written by help2man from their own --help and
# --version, so that they list exactly the options the programs take, and
# compressed as Debian wants them.
find_program(VASKEL_HELP2MAN help2man)

function(vaskel_manual_page target program summary component)
    set(page "${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1")
    set(run "$<TARGET_FILE:${target}>")

    # A program built for another machine runs under the emulator, through a
    # script of the program's own name.
    if(CMAKE_CROSSCOMPILING_EMULATOR)
        set(run "${CMAKE_CURRENT_BINARY_DIR}/man/run/${program}")
        file(GENERATE OUTPUT "${run}"
            CONTENT "#!/bin/sh\nexec \"${CMAKE_CROSSCOMPILING_EMULATOR}\" \"$<TARGET_FILE:${target}>\" \"$@\"\n"
            FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()

    add_custom_command(OUTPUT "${page}.gz"
        COMMAND "${VASKEL_HELP2MAN}" --no-info --name "${summary}" --output "${page}" "${run}"
        COMMAND gzip -9 -n -f "${page}"
        DEPENDS ${target}
        VERBATIM)
    add_custom_target(${program}-manual ALL DEPENDS "${page}.gz")
    install(FILES "${page}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT ${component})
endfunction()

if(NOT VASKEL_HELP2MAN)
    message(STATUS "Manual pages skipped: help2man is missing (on Debian: help2man)")
else()
    if(TARGET vaskel-render)
        vaskel_manual_page(vaskel-render vaskel-render "run audio files through the Vaskel effect" vaskel)
    endif()

    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        vaskel_manual_page(Vaskel_Standalone vaskel "the Vaskel effect in a window or as a JACK client" app)
    endif()
endif()

# Debian keeps the licence as doc/<package>/copyright and wants the change log
# compressed reproducibly.
set(VASKEL_CHANGELOG "${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog")
set(VASKEL_CHANGELOG_GZ "${VASKEL_CHANGELOG}.gz")
configure_file(packaging/changelog.in "${VASKEL_CHANGELOG}" @ONLY)
add_custom_command(OUTPUT "${VASKEL_CHANGELOG_GZ}"
    COMMAND gzip -9 -n -c "${VASKEL_CHANGELOG}" > "${VASKEL_CHANGELOG_GZ}"
    DEPENDS "${VASKEL_CHANGELOG}"
    VERBATIM)
add_custom_target(vaskel-changelog ALL DEPENDS "${VASKEL_CHANGELOG_GZ}")

install(FILES README.md LICENSE DESTINATION "${VASKEL_DOCDIR}" COMPONENT vaskel)

# The web page, a static site, where the WebAssembly tool chain built it, with
# the plug-in (wam/) and the npm package's tarball beside it; the module
# without SIMD is the benchmarks' alone.
if(TARGET vaskel-web)
    install(DIRECTORY "${VASKEL_WEB_DIR}/" DESTINATION "${CMAKE_INSTALL_DATADIR}/vaskel/web" COMPONENT web
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        PATTERN "vaskel-nosimd.wasm" EXCLUDE)
endif()
install(FILES packaging/copyright "${VASKEL_CHANGELOG_GZ}" DESTINATION "${VASKEL_DOCDIR}" COMPONENT vaskel)

#==============================================================================
set(CPACK_PACKAGE_NAME vaskel)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# Each package's description starts with its own summary line; with a summary
# of the whole project set, CPack would put that line before each of them.
set(VASKEL_PACKAGE_SUMMARY "stereo modulation, flanger and echo effect (VST3, LV2, JACK application)")
# A Debian description keeps its lines short: the text is wrapped at 72
# columns (it has no semicolon, which CMake would read as a list separator).
function(vaskel_wrap out text)
    string(REPLACE " " ";" words "${text}")
    set(wrapped "")
    set(line "")
    foreach(word IN LISTS words)
        string(LENGTH "${line} ${word}" length)
        if(line STREQUAL "")
            set(line "${word}")
        elseif(length GREATER 72)
            string(APPEND wrapped "${line}\n")
            set(line "${word}")
        else()
            string(APPEND line " ${word}")
        endif()
    endforeach()
    set(${out} "${wrapped}${line}" PARENT_SCOPE)
endfunction()
vaskel_wrap(CPACK_PACKAGE_DESCRIPTION "${VASKEL_DESCRIPTION} ${VASKEL_CONTENTS}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_CONTACT "${VASKEL_MAINTAINER}")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_COMPONENTS_ALL vaskel app)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_FILE_NAME "vaskel-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR}")

# Two Debian packages where the Python module is built: vaskel (the plug-ins
# and the programs) and python3-vaskel (the module, for Debian's Python).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENT_VASKEL_GROUP vaskel)
set(CPACK_COMPONENT_APP_GROUP vaskel)
if(TARGET vaskel-web)
    list(APPEND CPACK_COMPONENTS_ALL web)
    set(CPACK_COMPONENT_WEB_GROUP vaskel)
endif()
set(CPACK_DEBIAN_VASKEL_PACKAGE_NAME vaskel)
set(CPACK_DEBIAN_VASKEL_DESCRIPTION "${VASKEL_PACKAGE_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")

if(TARGET vaskel-python)
    list(APPEND CPACK_COMPONENTS_ALL python)
    set(CPACK_COMPONENT_PYTHON_GROUP python)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-vaskel)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
    # The module is built for one Python release, as Debian's python3 names it.
    string(REPLACE "." ";" python_version "${VASKEL_PYTHON_VERSION}")
    list(GET python_version 0 major)
    list(GET python_version 1 minor)
    math(EXPR next "${minor} + 1")
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= ${major}.${minor}), python3 (<< ${major}.${next}), python3-numpy")
    string(CONCAT CPACK_DEBIAN_PYTHON_DESCRIPTION
        "Vaskel stereo effect for Python and NumPy\n"
        "The Python module vaskel runs the Vaskel effect (a PHASE gain\n"
        "modulation, a flanger, a feedback echo, a dry/wet mix and a tanh soft\n"
        "clip) bit for bit as the plug-in does: on NumPy arrays with\n"
        "vaskel.Vaskel, and on audio files with vaskel.render, streamed in\n"
        "constant memory with the input checked and the output moved into place\n"
        "only once complete.")
    # The package's own documents, apart from the module that the main command
    # installs for the user.
    list(APPEND CPACK_COMPONENTS_ALL python_docs)
    set(CPACK_COMPONENT_PYTHON_DOCS_GROUP python)
    install(FILES packaging/copyright "${VASKEL_CHANGELOG_GZ}" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/python3-vaskel" COMPONENT python_docs)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# A cross build packages for its target, not for the machine it runs on.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
