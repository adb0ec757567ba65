// A stand-in for what the item client asks of the item parts built on it
// (name builder, assignment, file table, marketplace store) and of the agent
// view and composites: every call is recorded as a line of text, and the name
// builder composes "<base name> x<quantity>" and "<base name>", with a
// description "price <price>" when a price is set (UseRealNameBuilder hands
// that back to the item client's own builder).
#pragma once

#include "Vh/Item/ItemCli.h"

#include <string>
#include <vector>

class CItemServicesFake {
public:
    CItemServicesFake() {
        m_services.user = this;
        m_services.composeNames = ComposeNames;
        m_services.assignEnd = [](void* user, uint32_t itemId) {
            Self(user)->Log("assignEnd " + std::to_string(itemId));
        };
        m_services.fetchFiles = [](void* user, uint32_t itemId, const uint32_t* files,
                                   unsigned count) {
            std::string line = "fetchFiles " + std::to_string(itemId);
            for (unsigned i = 0; i < count; ++i)
                line += " " + std::to_string(files[i]);
            Self(user)->Log(line);
        };
        m_services.fetchCompositeFiles = [](void* user, uint32_t itemId) {
            Self(user)->Log("fetchCompositeFiles " + std::to_string(itemId));
        };
        m_services.marketRemove = [](void* user, uint32_t itemId) {
            Self(user)->Log("marketRemove " + std::to_string(itemId));
        };
        m_services.reset = [](void* user) { Self(user)->Log("reset"); };
        m_services.agentItemRefresh = [](void* user, uint32_t agentId) {
            Self(user)->Log("agentItemRefresh " + std::to_string(agentId));
        };
        m_services.compositeRefreshItem = [](void* user, uint32_t itemId) {
            Self(user)->Log("compositeRefreshItem " + std::to_string(itemId));
        };
        m_services.agentApply = [](void* user, uint32_t agentId, uint32_t value) {
            Self(user)->Log("agentApply " + std::to_string(agentId) + " " + std::to_string(value));
        };
        m_services.agentItemCreate = [](void* user, uint32_t agentId, uint32_t itemId) {
            Self(user)->Log("agentItemCreate " + std::to_string(agentId) + " " +
                            std::to_string(itemId));
        };
        m_services.agentItemRemove = [](void* user, uint32_t agentId) {
            Self(user)->Log("agentItemRemove " + std::to_string(agentId));
        };
        m_services.agentItemSetAssignee = [](void* user, uint32_t agentId, uint32_t assignee) {
            Self(user)->Log("agentItemSetAssignee " + std::to_string(agentId) + " " +
                            std::to_string(assignee));
        };
        m_services.enableFileNotify = [](void* user) { Self(user)->Log("enableFileNotify"); };
        ItemCliSetServices(&m_services);
    }
    ~CItemServicesFake() {
        ItemCliSetServices(nullptr);
    }
    CItemServicesFake(const CItemServicesFake&) = delete;
    CItemServicesFake& operator=(const CItemServicesFake&) = delete;

    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(m_calls);
        return out;
    }

    // What the assignment lookup answers (0: the item has no assignment).
    // Leaves the cached texts to the item client's own name builder.
    void UseRealNameBuilder() {
        m_services.composeNames = nullptr;
    }

private:
    static CItemServicesFake* Self(void* user) {
        return static_cast<CItemServicesFake*>(user);
    }
    void Log(std::string line) {
        m_calls.push_back(std::move(line));
    }
    static void ComposeNames(void* user, const ItemCliNameInput& input, ItemCliNames* out) {
        CItemServicesFake* self = Self(user);
        const std::u16string base = input.baseName ? input.baseName : u"";
        std::u16string quantity;
        for (char c : std::to_string(input.quantity))
            quantity.push_back(char16_t(c));
        self->m_name = base + u" x" + quantity;
        self->m_single = base;
        self->m_description.clear();
        if (input.price) {
            self->m_description = u"price ";
            for (char c : std::to_string(input.price))
                self->m_description.push_back(char16_t(c));
        }
        out->name = self->m_name.c_str();
        out->singularName = self->m_single.c_str();
        out->description = self->m_description.c_str();
    }

    ItemCliServices m_services{};
    std::vector<std::string> m_calls;
    std::u16string m_name, m_single, m_description;
};
