// The flag for the framework's test product, which the program runs until
// the product's own plug-ins provide it.
#include "product.h"

namespace vantorium {

constinit std::atomic<bool> RUNNING_STANDALONE{false};

}  // namespace vantorium
