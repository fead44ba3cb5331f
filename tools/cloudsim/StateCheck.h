// Checks that a document is a state the simulator can serve, naming the first fault.
#ifndef QUORVA_CLOUDSIM_STATE_CHECK_H
#define QUORVA_CLOUDSIM_STATE_CHECK_H

#include <string>

#include <cjson/cJSON.h>

namespace cloudsim {

bool CheckState(cJSON* doc, std::string& why);

}  // namespace cloudsim

#endif
