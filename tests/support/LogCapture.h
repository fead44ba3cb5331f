// Points the log at a temporary folder of this test process and reads back the lines written
// since a mark:
//
//   qtest::LogCapture cap;            // or LogCapture cap(4) to see debug lines
//   ... run the code ...
//   EXPECT_TRUE(cap.contains("(ns_Zantor::CHttp::httpGetByAuth) Http curl perform fail. retcode : 7"));
//
// A line reads "[MM-DD hh:mm:ss.mmm] [thr:N][ERR][layer:line](qualified::function) message".
#ifndef QUORVA_TESTS_LOG_CAPTURE_H
#define QUORVA_TESTS_LOG_CAPTURE_H

#include <cstdint>
#include <string>
#include <vector>

namespace qtest {

class LogCapture {
public:
    // Turns writing on, sets the threshold (restored by the destructor) and marks the end.
    explicit LogCapture(int32_t level = 3);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void mark();                             // later reads start at the current end of the log
    std::vector<std::string> lines() const;  // complete lines since the mark, without '\n'
    bool contains(const std::string& text) const;
    size_t count(const std::string& text) const;      // lines holding text
    std::string find(const std::string& text) const;  // first such line, or ""
    std::string dir() const;                          // the folder the log writes to

private:
    int32_t m_previousLevel;
    uint64_t m_offset = 0;
};

}  // namespace qtest

#endif
