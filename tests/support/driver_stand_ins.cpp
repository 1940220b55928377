#include "driver_stand_ins.h"

#include <cstdlib>
#include <cstring>

#include "plovidar_process.h"
#include "wait_until.h"

namespace plovidar_test {

namespace {

// Wine reads a program's own settings, its Windows version among them, from
// this key named after the program's file.
std::string AppDefaultsKey() {
    const std::string exe = PlovidarExePath();
    const size_t slash = exe.find_last_of("\\/");
    return "Software\\Wine\\AppDefaults\\" +
           (slash == std::string::npos ? exe : exe.substr(slash + 1));
}

}  // namespace

fake_drivers::Config WorkingDrivers() {
    fake_drivers::Config config = {};
    config.adlCount = 3;
    return config;
}

DriverStandIns::~DriverStandIns() { Remove(nullptr); }

void DriverStandIns::Prepare(const char* windows, const fake_drivers::Config& config,
                             const DriverVariants& variants) {
    if (!m_bLogOpen) {
        std::string error;
        ASSERT_TRUE(m_log.Open(&error)) << error;
        m_bLogOpen = true;
        const char* dir = std::getenv("PLOVIDAR_FAKES_DIR");
        ASSERT_NE(dir, nullptr) << "PLOVIDAR_FAKES_DIR is not set";
        m_fakesDir = dir;
        // Copies a run cut short left behind: this log would bring them to
        // life.
        for (const char* name : {kNvapiDll, kNvCplDll, kAdlDll}) {
            DeleteFileA(InstalledPath(name).c_str());
        }
    }
    m_log.Configure(config);
    ASSERT_NO_FATAL_FAILURE(UseWindows(windows));
    const struct {
        const char* variant;
        const char* name;
    } libraries[] = {
        {variants.nvapi, kNvapiDll}, {variants.nvcpl, kNvCplDll}, {variants.adl, kAdlDll}};
    for (const auto& library : libraries) {
        if (library.variant == nullptr) continue;
        ASSERT_NO_FATAL_FAILURE(Place(library.variant, library.name, SystemDirectory()));
    }
}

void DriverStandIns::UseWindows(const char* version) {
    const std::string key = AppDefaultsKey();
    HKEY hKey = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &hKey, &disposition),
              ERROR_SUCCESS)
        << "HKCU\\" << key;
    if (!m_bVersionSet) m_bVersionKeyCreated = disposition == REG_CREATED_NEW_KEY;
    m_bVersionSet = true;
    const LONG written =
        RegSetValueExA(hKey, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                       static_cast<DWORD>(std::strlen(version) + 1));
    RegCloseKey(hKey);
    ASSERT_EQ(written, ERROR_SUCCESS) << "Version under HKCU\\" << key;
}

void DriverStandIns::Place(const char* variant, const char* name, const std::string& dir) {
    ASSERT_FALSE(m_fakesDir.empty()) << "Prepare() first: PLOVIDAR_FAKES_DIR is not read yet";
    const std::string from = m_fakesDir + "\\" + variant + ".dll";
    const std::string to = dir + "\\" + name;
    m_placed.push_back(to);
    ASSERT_TRUE(CopyFileA(from.c_str(), to.c_str(), FALSE))
        << "copy " << from << " to " << to << ": error " << GetLastError();
}

bool DriverStandIns::Remove(std::string* error) {
    std::string left;
    for (const std::string& path : m_placed) {
        DWORD lastError = 0;
        const bool removed = WaitUntil(
            m_copyLimitMs / 4,
            [&] {
                if (DeleteFileA(path.c_str())) return true;
                lastError = GetLastError();
                return lastError == ERROR_FILE_NOT_FOUND;
            },
            50);
        if (!removed) {
            left += "; could not remove " + path + ", error " + std::to_string(lastError);
        }
    }
    m_placed.clear();
    if (m_bVersionSet) {
        // Only tests set a version for the program in the test prefix, so
        // there is none to give back.
        const std::string key = AppDefaultsKey();
        HKEY hKey = nullptr;
        LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_SET_VALUE, &hKey);
        if (rc == ERROR_SUCCESS) {
            rc = RegDeleteValueA(hKey, "Version");
            RegCloseKey(hKey);
        }
        if (rc == ERROR_SUCCESS && m_bVersionKeyCreated) {
            rc = RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
        }
        if (rc != ERROR_SUCCESS) {
            left +=
                "; the Windows version under HKCU\\" + key + " stays, error " + std::to_string(rc);
        }
        m_bVersionSet = false;
    }
    if (error != nullptr) *error = left.empty() ? "" : left.substr(2);
    return left.empty();
}

std::string DriverStandIns::SystemDirectory() {
    char dir[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryA(dir, sizeof dir);
    return std::string(dir, n < sizeof dir ? n : 0);
}

std::string DriverStandIns::InstalledPath(const char* name) {
    return SystemDirectory() + "\\" + name;
}

}  // namespace plovidar_test
