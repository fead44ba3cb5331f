#include "Model.h"

namespace cloudsim {

Family LiveFamily() { return {{}, {}}; }

}  // namespace cloudsim
