#include "Model.h"

namespace cloudsim {

Family VideoFamily() { return {{}, {}}; }

}  // namespace cloudsim
