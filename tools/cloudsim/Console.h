// Requests the simulator answers outside its route table: the web console's files
// ("/_sim/ui/", "/" leads there), its live journal ("/_sim/events", server-sent events), and
// the media (recording segments under "/media/", the live streams' HLS under "/_sim/live/").
// None is journaled and no fault applies. Sim::serve has checked "/" and "/_sim/" requests as
// it checks the admin API's (Guard.h) before they come here.
#ifndef QUORVA_CLOUDSIM_CONSOLE_H
#define QUORVA_CLOUDSIM_CONSOLE_H

#include <cstddef>

#include "Http.h"

namespace cloudsim {

class Sim;

struct UiFile {
    const char* name;
    const char* type;
    const char* data;
    size_t size;
};
extern const UiFile kUiFiles[];  // ConsoleFiles.cpp, made from tools/cloudsim/ui
extern const size_t kUiFileCount;

// True when the request was one of these and has been answered.
bool ServeDirect(Connection& conn, const HttpRequest& req, Sim& sim);

}  // namespace cloudsim

#endif
