#include "Model.h"

namespace cloudsim {

Family ShareFamily() { return {{}, {}}; }

}  // namespace cloudsim
