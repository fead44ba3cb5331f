// What the tests ask of the operating system directly, apart from the library's own calls:
// a fresh temporary folder and the system's id of the calling thread.
#ifndef QUORVA_TESTS_SYSTEM_IDS_H
#define QUORVA_TESTS_SYSTEM_IDS_H

#include <string>

namespace qtest {

// A new folder under the temporary folder, named prefix + a random number (UTF-8); throws
// std::runtime_error when none can be made.
std::string MakeTempDir(const std::string& prefix);
// The kernel's (Windows': the system's) id of the calling thread.
long SystemThreadId();

}  // namespace qtest

#endif
