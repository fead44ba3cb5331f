#include "Model.h"

namespace cloudsim {

Family OrgFamily() { return {{}, {}}; }

}  // namespace cloudsim
