#include "Model.h"

namespace cloudsim {

Family ChannelFamily() { return {{}, {}}; }

}  // namespace cloudsim
