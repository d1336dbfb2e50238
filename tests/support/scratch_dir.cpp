/*
 * Creates a uniquely named folder through mkdtemp, which fills in the template's XXXXXX in place.
 * The folder is removed recursively on destruction, and errors are ignored.
 */
#include "support/scratch_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace zunova::testing {

ScratchDir::ScratchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "zunova-test-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
    path_ = templ;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace zunova::testing
