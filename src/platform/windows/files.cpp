// Files through the Windows API, by their UTF-16 names, with 64-bit sizes.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/windows/windows_platform.h"

// The longest path Windows takes, in UTF-16 units, with its terminating zero.
constexpr int WIDE_PATH_UNITS = 32768;

// Bytes asked of one ReadFile or WriteFile call, whose count is 32-bit.
constexpr size_t IO_PIECE = size_t{1} << 30;

static HANDLE handle_of(os_file file) { return reinterpret_cast<HANDLE>(file); }
static os_file file_of(HANDLE handle) { return reinterpret_cast<os_file>(handle); }

const wchar_t* wide_path(const char* path) {
    static wchar_t wide[WIDE_PATH_UNITS];
    return MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, WIDE_PATH_UNITS) > 0 ? wide : nullptr;
}

static bool is_directory(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Shared for reading and writing, so that a recording another program still
// has open can be read, and so that a second handle to a file of the run
// opens and is then recognised as the same file; and for deleting, which
// an output the run created is opened for (to remove it again when the run
// is refused).
static HANDLE open_shared(const char* path, DWORD access, DWORD disposition) {
    const wchar_t* name = wide_path(path);
    if (name == nullptr) return INVALID_HANDLE_VALUE;
    return CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

os_file open_input(const char* path) {
    HANDLE handle = open_shared(path, GENERIC_READ, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) return NO_FILE;
    if (is_directory(handle)) {
        CloseHandle(handle);
        return NO_FILE;
    }
    return file_of(handle);
}

// CREATE_NEW tells a new file from an existing one, and a new one is
// opened with the right to delete it too; an existing one is opened with
// OPEN_ALWAYS, as before, which leaves it whole (and creates it after all
// if it went missing in between: such a file is not removed).
os_file open_output(const char* path, bool* created) {
    constexpr DWORD access = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
    HANDLE handle = open_shared(path, access | DELETE, CREATE_NEW);
    *created = handle != INVALID_HANDLE_VALUE;
    if (!*created) handle = open_shared(path, access, OPEN_ALWAYS);
    return handle == INVALID_HANDLE_VALUE ? NO_FILE : file_of(handle);
}

// Deleted when its last handle is closed.
void remove_created_output(os_file file) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    SetFileInformationByHandle(handle_of(file), FileDispositionInfo, &disposition, sizeof disposition);
}

bool truncate_file(os_file file) {
    HANDLE handle = handle_of(file);
    if (GetFileType(handle) != FILE_TYPE_DISK) return true;
    LARGE_INTEGER start{};
    return SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
}

int64_t regular_file_length(os_file file) {
    LARGE_INTEGER size;
    if (GetFileType(handle_of(file)) != FILE_TYPE_DISK || !GetFileSizeEx(handle_of(file), &size)) return -1;
    return static_cast<int64_t>(size.QuadPart);
}

bool rewind_regular_file(os_file file) {
    LARGE_INTEGER start;
    start.QuadPart = 0;
    return GetFileType(handle_of(file)) == FILE_TYPE_DISK && SetFilePointerEx(handle_of(file), start, nullptr, FILE_BEGIN);
}

// The writer closing its end of a pipe is the end of the input.
int64_t read_some(os_file file, void* data, size_t size) {
    DWORD wanted = static_cast<DWORD>(size < IO_PIECE ? size : IO_PIECE);
    DWORD got = 0;
    if (!ReadFile(handle_of(file), data, wanted, &got, nullptr)) return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    return static_cast<int64_t>(got);
}

bool write_all(os_file file, const void* data, size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        DWORD piece = static_cast<DWORD>(size < IO_PIECE ? size : IO_PIECE);
        DWORD written = 0;
        if (!WriteFile(handle_of(file), next, piece, &written, nullptr) || written == 0) return false;
        next += written;
        size -= written;
    }
    return true;
}

bool close_file(os_file file) { return CloseHandle(handle_of(file)) != 0; }

// A handle opened for writing alone, as a shell opens a file that standard
// output is redirected to, may not be allowed to read the file's
// attributes: a second handle to the same file, for attributes only, is.
static bool reopened_information(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) {
    HANDLE again = ReOpenFile(handle, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (again == INVALID_HANDLE_VALUE) return false;
    bool known = GetFileInformationByHandle(again, info);
    CloseHandle(again);
    return known;
}

static bool current_directory_volume(DWORD* serial) {
    HANDLE directory = CreateFileW(L".", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(directory, &info);
    CloseHandle(directory);
    *serial = info.dwVolumeSerialNumber;
    return known;
}

// Wine gives a standard handle that stands for a file of the host system
// its file index but no volume, and cannot open it again. Such a file is
// taken to be on the volume of the current directory, where the run's own
// relative names lead.
static file_identity identify_without_volume(HANDLE handle) {
    FILE_ID_INFO id;
    DWORD serial = 0;
    if (!GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id) || !current_directory_volume(&serial))
        return {kind_unknown, 0, 0};
    uint64_t index;
    memcpy(&index, id.FileId.Identifier, sizeof index);
    return {kind_regular, serial, index};
}

// A file on a disk is known by its volume's serial number and its index on
// that volume, whatever name, link or junction it was opened by. Devices
// (the null device, the console) are never compared. A pipe counts only
// when the system gives it an identity of its own.
file_identity identify_file(os_file file) {
    HANDLE handle = handle_of(file);
    file_kind kind;
    switch (GetFileType(handle)) {
    case FILE_TYPE_DISK: kind = kind_regular; break;
    case FILE_TYPE_PIPE: kind = kind_pipe; break;
    case FILE_TYPE_CHAR: return {kind_character_device, 0, 0};
    default: return {kind_unknown, 0, 0};
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(handle, &info) != 0;
    if (!known && kind == kind_pipe) return {kind_unknown, 0, 0};
    if (!known && !reopened_information(handle, &info)) return identify_without_volume(handle);
    uint64_t index = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    if (kind == kind_pipe && index == 0) return {kind_unknown, 0, 0};
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) kind = kind_directory;
    return {kind, info.dwVolumeSerialNumber, index};
}

// A handle that may read no data, only what the file is: it opens any
// file, directory or device without waiting on it.
file_identity identify_path(const char* path) {
    const wchar_t* name = wide_path(path);
    if (name == nullptr) return {kind_unknown, 0, 0};
    HANDLE handle = CreateFileW(name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {kind_unknown, 0, 0};
    file_identity id = identify_file(file_of(handle));
    CloseHandle(handle);
    return id;
}

// A name ends at the last "\\" or "/", or after a drive's "C:".
file_identity identify_folder_of(const char* path, size_t* name_start) {
    size_t start = 0;
    for (size_t i = 0; path[i] != '\0'; i++)
        if (path[i] == '\\' || path[i] == '/' || (i == 1 && path[i] == ':')) start = i + 1;
    *name_start = start;
    std::string folder(path, start);
    if (start == 0 || folder.back() == ':') folder += ".";
    return identify_path(folder.c_str());
}

os_file standard_input() { return file_of(GetStdHandle(STD_INPUT_HANDLE)); }
os_file standard_output() { return file_of(GetStdHandle(STD_OUTPUT_HANDLE)); }
os_file standard_error() { return file_of(GetStdHandle(STD_ERROR_HANDLE)); }
