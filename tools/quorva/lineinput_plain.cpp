// The shell's lines read plainly from stdin; the prompt shows on a terminal only.
#include <cstdio>
#include <iostream>

#include "lineinput.h"

namespace quorva {

struct LineInput::State {
    bool terminal;
};

LineInput::LineInput(bool terminal) : m_state(new State{terminal}) {}
LineInput::~LineInput() = default;

bool LineInput::read(const char* prompt, std::string& line) {
    if (m_state->terminal) std::fprintf(stderr, "%s", prompt);
    return static_cast<bool>(std::getline(std::cin, line));
}

void LineInput::remember(const std::string&) {}

}  // namespace quorva
