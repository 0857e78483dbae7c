# Sourced by the scripts that need the npm packages (the WAM SDK the plug-in
# ships, the tests' browser driver, accessibility checker and type checker):
# installs them into node_modules/ exactly as package-lock.json pins them, when
# they are missing or older than the lock.
# Usage: ensure_npm_packages

ensure_npm_packages()
{
    if ! command -v npm > /dev/null; then
        echo "npm: not found: install Node.js with npm (the README's Off Debian table lists it)" >&2
        return 1
    fi
    if [ -f node_modules/.package-lock.json ] && [ ! package-lock.json -nt node_modules/.package-lock.json ]; then
        return 0
    fi
    echo "installing the npm packages package-lock.json pins" >&2
    npm ci --no-audit --no-fund --loglevel=error > /dev/null
}
