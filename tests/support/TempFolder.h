#pragma once

#include <filesystem>
#include <string>
#include <unistd.h>

/** A fresh folder, removed with its contents at the end. */
struct TempFolder
{
    TempFolder()
        : path (std::filesystem::temp_directory_path() / ("vaskel-test-" + std::to_string (getpid()) + "-" + std::to_string (count++)))
    {
        std::filesystem::create_directories (path);
    }

    ~TempFolder() { std::filesystem::remove_all (path); }

    const std::filesystem::path path;
    static inline int count = 0;
};
