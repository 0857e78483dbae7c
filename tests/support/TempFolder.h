#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

/** A fresh folder, removed with its contents at the end. Its name is new to
    the system, so nothing a crashed run left behind is ever found in it. */
class TempFolder
{
public:
    TempFolder()
        : path (make())
    {
    }

    ~TempFolder() { std::filesystem::remove_all (path); }

    const std::filesystem::path path;

private:
    static std::filesystem::path make()
    {
        auto name = (std::filesystem::temp_directory_path() / "vaskel-test-XXXXXX").string();

        if (mkdtemp (name.data()) == nullptr)
            throw std::filesystem::filesystem_error ("no temporary folder", name, std::error_code (errno, std::generic_category()));

        return name;
    }
};
