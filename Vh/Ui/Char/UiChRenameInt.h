// What the forced and the paid rename dialogs share (see UiChRename.h): the
// old name, the request behind the wait box and the reply.
#pragma once

#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/Frame.h"
#include "Vh/Ui/Char/UiChSelect.h"

#include <cstdint>

class CUiChRenameBase : public CCtlInstance {
public:
    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) override;

protected:
    CUiChRenameBase(uint32_t netCode, uint32_t nameChild)
        : m_netCode(netCode), m_nameChild(nameChild) {}

    FrameId Child(uint32_t code) const;
    // Copies the create parameter's name; asserts it exists.
    void TakeOldName(uintptr_t createParam);
    // The name creator's name (CHSELECT_NAME_CHARS units, terminated).
    void NewName(char16_t out[CHSELECT_NAME_CHARS + 1]) const;
    // The name creator reports a valid name that differs from the old one.
    bool NewNameUsable() const;
    // Disables the dialog, shows the wait box and sends the request.
    void StartRequest();
    // Notifies the parent and destroys the dialog unless the parent did.
    void Close(uint32_t notifyId, uintptr_t data);

    virtual void Refresh() = 0;
    virtual void Send(const char16_t* oldName, const char16_t* newName) = 0;
    virtual void OnNotify(const FrameMsgNotify* notify) = 0;
    virtual void OnRenamed() {}

    char16_t m_oldName[CHSELECT_NAME_CHARS + 1] = {};

private:
    void OnNet(const FrameMsgPost* post);

    uint32_t m_netCode;
    uint32_t m_nameChild;
    bool m_pending = false;
};

// Calls the seam's procedure, or the client's when the seam has none.
void UiChRenameSend(bool paid, const char16_t* oldName, const char16_t* newName);
