// External programs: found on disk or on the search path and started from an argument vector,
// never through a shell, so nothing in a file name or a setting can change what runs. Program and
// arguments are bytes and reach the program unchanged: a file name in any encoding names the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The executable a program setting names: a path (relative ones against BaseFolder) when it is an
// executable regular file, a bare name through the search path; empty when there is none.
std::string FindProgram(const std::string& Program, const std::string& BaseFolder);

// Starts the program (a full path, as FindProgram gives it) without waiting for it. False, with the reason in Error, when it did not start.
bool StartProgramDetached(const std::string& Program, const std::vector<std::string>& Args, std::string& Error);

struct TProgramResult {
    bool Started = false;
    bool Finished = false;  // false when it did not end within the time allowed (it is then killed)
    int ExitCode = -1;
    std::vector<uint8_t> Output;  // what it wrote to its standard output
    std::string Error;            // the reason it did not start or finish, else its standard error
};

// Runs the program (a full path) to its end and collects its output. Its standard input is Input,
// then closed; at most MaxOutput bytes of output are kept (more counts as a failure). A program that
// shows no sign of life (output, input taken, its end) for TimeoutMs is killed. Any thread may call it.
TProgramResult RunProgram(const std::string& Program, const std::vector<std::string>& Args, int TimeoutMs,
                          size_t MaxOutput = size_t(1) << 30, const std::vector<uint8_t>& Input = {});
