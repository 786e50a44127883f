#pragma once
// Small helpers of the update path, results as (type << 32 | code).

#include <cstdint>
#include <string>

// Narrow text of a code page to wide text; (1, system error) for bytes that
// are not valid in the code page.
std::uint64_t MultiByteToWide(int codePage, const std::string& text, std::u16string* wide);
// Creates base + each folder part of relative ("\" or "/" separated) that is
// missing; (1, system error) on failure.
std::uint64_t CreateSubDirs(const std::u16string& relative, const std::u16string& base);
// Starts a program with no inherited handles; does not wait. (1, system error)
// on failure, logged without the command line, which may carry a login token.
std::uint64_t RunProcess(const std::u16string& application, const std::u16string& commandLine,
                         const std::u16string& currentFolder);
