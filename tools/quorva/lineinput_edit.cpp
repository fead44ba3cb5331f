// The shell's lines through libedit on a terminal: editing, and a history kept in
// $XDG_STATE_HOME/quorva/history; plain reading of stdin when it is no terminal.
#include <editline/readline.h>
#include <histedit.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "lineinput.h"
#include "system.h"

namespace quorva {

namespace {

const int kHistoryLines = 1000;

std::string HistoryFile() {
    std::string folder = sys::StateFolder();
    return folder.empty() ? folder : folder + "/history";
}

}  // namespace

// The readline layer's history serves the editing; a second list of the same lines, in
// libedit's own interface, is what is saved, as only that one writes to a FILE the file's
// replacement opened (readline's write_history opens a name, following any link there).
struct LineInput::State {
    bool terminal;
    std::string history;
    History* saved = nullptr;
    HistEvent event{};
};

LineInput::LineInput(bool terminal) : m_state(new State{terminal, terminal ? HistoryFile() : ""}) {
    if (!terminal) return;
    using_history();
    stifle_history(kHistoryLines);
    m_state->saved = history_init();
    history(m_state->saved, &m_state->event, H_SETSIZE, kHistoryLines);
    if (m_state->history.empty()) return;
    read_history(m_state->history.c_str());
    history(m_state->saved, &m_state->event, H_LOAD, m_state->history.c_str());
}

LineInput::~LineInput() {
    if (!m_state->saved) return;
    const std::string& file = m_state->history;
    auto save = [this](std::FILE* out) { return history(m_state->saved, &m_state->event, H_SAVE_FP, out) >= 0; };
    std::string why;
    if (!file.empty() && !sys::WriteReplacing(file, save, why)) {
        std::fprintf(stderr, "quorva: warning: history not kept in %s: %s\n", file.c_str(), why.c_str());
    }
    history_end(m_state->saved);
}

bool LineInput::read(const char* prompt, std::string& line) {
    if (!m_state->terminal) return static_cast<bool>(std::getline(std::cin, line));
    char* text = readline(prompt);
    if (!text) return false;
    line = text;
    std::free(text);
    return true;
}

void LineInput::remember(const std::string& line) {
    if (!m_state->terminal || line.empty()) return;
    add_history(line.c_str());
    history(m_state->saved, &m_state->event, H_ENTER, line.c_str());
}

}  // namespace quorva
