// The fixture of tests that use the language library: it starts and ends with nothing chosen,
// points the component folders of the registry at the test languages, and checks leaks.
#pragma once
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "oleui/language.h"
#include "platform/registry.h"
#include "platform/system_info.h"
#include "platform/user_prompts.h"
#include "resource_library.h"
#include "window_leak_check.h"

// A top-level window that records the registered notices it receives (help, entry, exit) and
// answers them with `answer`.
class RecordingOwner {
public:
    struct Notice {
        UINT message;
        WPARAM wParam;
        std::string text;  // lParam read as text when it is not 0
    };
    RecordingOwner() {
        WNDCLASSA wc{};
        wc.lpfnWndProc = procedure;
        wc.lpszClassName = "OleUIRecordingOwner";
        RegisterClassA(&wc);
        window = CreateWindowExA(0, wc.lpszClassName, "Owner", WS_POPUP, 300, 200, 400, 300, nullptr, nullptr, nullptr,
                                 nullptr);
        SetPropA(window, "Recorder", this);
    }
    ~RecordingOwner() {
        RemovePropA(window, "Recorder");
        DestroyWindow(window);
        UnregisterClassA("OleUIRecordingOwner", nullptr);
    }
    HWND window = nullptr;
    std::vector<Notice> notices;
    LRESULT answer = 0;

private:
    static LRESULT procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        RecordingOwner* self = static_cast<RecordingOwner*>(GetPropA(window, "Recorder"));
        if (!self || message < 0xC000) return DefWindowProcA(window, message, wParam, lParam);
        const char* text = reinterpret_cast<const char*>(lParam);
        self->notices.push_back({message, wParam, lParam ? std::string(text) : std::string()});
        return self->answer;
    }
};

class OleUILanguageTest : public WindowLeakCheck {
protected:
    void SetUp() override {
        WindowLeakCheck::SetUp();
        OleUIUnloadResources();
        resetPromptRecords();
    }
    void TearDown() override {
        OleUIUnloadResources();
        setKeyboardLanguage(0x0409);
        resetPromptRecords();
        WindowLeakCheck::TearDown();
    }
    // A folder of the test languages (local, network, wrongproof...).
    static std::string languageFolder(const char* name) { return std::string(OLEUI_TEST_LANGUAGES) + "/" + name; }
    static void setComponentFolder(const char* value, const std::string& folder) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Veskor\\Components", &key), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                                 DWORD(folder.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Chooses the library of `code` from the test folder `folder` (or the path `path`) as "LocalPath".
    static void chooseTestLanguage(const char* folder, const char* code, const std::string& path = "") {
        setComponentFolder("LocalPath", folder ? languageFolder(folder) : path);
        ASSERT_EQ(OleUIInitLanguage(code), 0u);
    }
    static std::string loadString(UINT id) {
        char text[512];
        int length = OleUILoadString(id, text, sizeof text);
        return std::string(text, size_t(length > 0 ? length : 0));
    }
};
