// The shell's lines through libedit on a terminal: editing, and a history kept in
// $XDG_STATE_HOME/quorva/history; plain reading of stdin when it is no terminal.
#include <editline/readline.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "lineinput.h"
#include "system.h"

namespace quorva {

namespace {

std::string HistoryFile() {
    std::string folder = sys::StateFolder();
    return folder.empty() ? folder : folder + "/history";
}

}  // namespace

struct LineInput::State {
    bool terminal;
    std::string history;
};

LineInput::LineInput(bool terminal) : m_state(new State{terminal, terminal ? HistoryFile() : ""}) {
    if (!terminal) return;
    using_history();
    stifle_history(1000);
    if (!m_state->history.empty()) read_history(m_state->history.c_str());
}

LineInput::~LineInput() {
    if (!m_state->terminal || m_state->history.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(m_state->history).parent_path(), ec);
    if (write_history(m_state->history.c_str()) == 0) chmod(m_state->history.c_str(), 0600);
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
    if (m_state->terminal && !line.empty()) add_history(line.c_str());
}

}  // namespace quorva
