// The shell's line source: line editing and a history on a terminal where the build has
// libedit, plain reading of stdin otherwise (lineinput_edit.cpp or lineinput_plain.cpp).
#pragma once

#include <memory>
#include <string>

namespace quorva {

class LineInput {
public:
    explicit LineInput(bool terminal);
    ~LineInput();
    LineInput(const LineInput&) = delete;
    LineInput& operator=(const LineInput&) = delete;
    // The next line without its end, false at the end of the input.
    bool read(const char* prompt, std::string& line);
    // Keeps a line in the history (only lines that were commands: never a stray secret).
    void remember(const std::string& line);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace quorva
