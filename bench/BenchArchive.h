// The benchmarks' data archive: empty, or with the art a benchmark puts.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"

// An empty archive in a temporary folder, opened in the default context:
// frames that name their art by file id (the skill bar and its slots) find
// nothing, and every image shows the graphics core's placeholder.
class CBenchEmptyArchive {
public:
    CBenchEmptyArchive() {
        m_context = PropContextGet();
        std::string folder = (std::filesystem::temp_directory_path() / "vhbencharchiveXXXXXX");
        if (mkdtemp(folder.data()))
            m_folder = folder;
        uint32_t error = 0;
        m_archive = FileArchiveOpen((m_folder / "data.dat").u16string().c_str(),
                                    FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        if (m_archive)
            FileArchiveSetDefault(m_archive);
    }
    ~CBenchEmptyArchive() {
        Close();
    }
    // Before the I/O system shuts down.
    void Close() {
        PropContext* const current = PropContextGet();
        PropContextSet(m_context);
        if (m_archive)
            HandleClose(HandleFrom(m_archive));
        m_archive = nullptr;
        PropContextSet(current);
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
        m_folder.clear();
    }
    // One stream of a file into the archive (benchmarks that need art of
    // their own).
    void Put(uint32_t fileId, uint8_t stream, const void* bytes, uint32_t count) {
        uint32_t error = 0;
        if (HFile file = m_archive
                             ? FileOpenArchive(m_archive, fileId, stream, FILE_OPEN_WRITE, &error)
                             : nullptr) {
            FileWrite(file, bytes, count);
            HandleClose(HandleFrom(file));
        }
    }
    CBenchEmptyArchive(const CBenchEmptyArchive&) = delete;
    CBenchEmptyArchive& operator=(const CBenchEmptyArchive&) = delete;

private:
    PropContext* m_context = nullptr;
    std::filesystem::path m_folder;
    HArchive m_archive = nullptr;
};
