// The running program's version. Kept in a file of its own so that a program may be linked with
// another version than the project's (the end-to-end update test builds its "newer" program so).
#include "lib/product.h"

namespace halvex {

extern const char* const kAppVersion = HALVEX_APP_VERSION;

}  // namespace halvex
