// A recording double of the interface's system seam (UiSystem): alerts,
// choices, window calls, the browser and quitting become lines of `calls`.
// One recorder is installed at a time, on the thread the interface runs on.
#pragma once

#include "Vh/Ui/Ui.h"

#include <string>
#include <vector>

class CUiSystemRecorder {
public:
    std::vector<std::string> calls;
    bool answer = true;  // the player's answer to a choice

    void Install() {
        s_self = this;
        UiSetSystem(&s_system);
    }
    void Remove() {
        UiSetSystem(nullptr);
        s_self = nullptr;
    }

private:
    static void Alert(const char* text, unsigned urlId) {
        s_self->calls.push_back("alert " + std::string(text) + " url " + std::to_string(urlId));
    }
    static bool Choice(const char* text, const char* question, unsigned) {
        s_self->calls.push_back("choice " + std::string(text) + " / " + question);
        return s_self->answer;
    }
    static bool Minimize(HGrDevice) {
        s_self->calls.push_back("minimize");
        return true;
    }
    static bool Restore(HGrDevice) {
        s_self->calls.push_back("restore");
        return true;
    }
    static bool OpenUrl(const char* url) {
        s_self->calls.push_back(std::string("open ") + url);
        return true;
    }
    static void Quit() {
        s_self->calls.push_back("quit");
    }
    static void Exit() {
        s_self->calls.push_back("exit");
    }
    static inline CUiSystemRecorder* s_self = nullptr;
    static constexpr UiSystem s_system = {Alert, Choice, Minimize, Restore, OpenUrl, Quit, Exit};
};
