/*
 * Makes a uniquely named folder and deletes it with the object, even when a test has taken away
 * its own write permission.
 */
#include "support/TemporaryFolder.hpp"

#include <stdlib.h>

#include <stdexcept>
#include <string>

namespace quarn::testing {

TemporaryFolder::TemporaryFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quarn-test-XXXXXX").string();
    // `mkdtemp` writes the final name over the X's, hence the mutable string.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    // Without owner permissions the entries inside could not be removed.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace quarn::testing
