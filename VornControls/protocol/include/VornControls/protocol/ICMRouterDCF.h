#pragma once
#include <string>

#include "VornControls/protocol/DeviceConfigFile.h"
#include "VornControls/protocol/ICMRouter.h"

namespace vm::vorn {

// Puts a device configuration file in the place of a controller: requests of the router's
// direction go to the current section; the other slots answer 1062.
class CICMAbstractDCFRouter : public CICMRouter {
public:
    explicit CICMAbstractDCFRouter(bool recording) : m_bRecording(recording) {}
    int IsServerLink() override { return 0; }
    int16_t Transact(ICMFrontStruct* header, uint8_t bBroadcast) override;
    int16_t TransactFrame(K7Frame* frame) override;
    int16_t SetDCFSection(int16_t bus, int16_t node) override;
    int16_t GetUSBDeviceCount(int32_t productId, int16_t* count) override;
    int16_t GetDPRFloat(int16_t address, float* value) override;
    int16_t SetDPRFloat(int16_t address, float value) override;
    int16_t GetDPRLong(int16_t address, int32_t* value) override;
    int16_t SetDPRLong(int16_t address, int32_t value) override;

protected:
    CDCFSection* m_pSection = nullptr;
    CDeviceConfigFile m_file;
    bool m_bRecording;
};

// Records write requests; the file is written by Save, or by the destructor when not saved since
// the last recorded call (a destructor never reports: its failure loses the recording silently,
// so owners that replace the link call Save first and report its answer).
class CICMRouterToDCF : public CICMAbstractDCFRouter {
public:
    explicit CICMRouterToDCF(std::string path) : CICMAbstractDCFRouter(true), m_path(std::move(path)) {}
    ~CICMRouterToDCF() override;
    int16_t Transact(ICMFrontStruct* header, uint8_t bBroadcast) override;
    int16_t SetDCFSection(int16_t bus, int16_t node) override;
    // True when calls or sections came since the last Save.
    bool NeedsSave() const { return !m_bSaved; }
    // Writes the file now: 0, or 1063 when it cannot be created or written.
    int16_t Save();

private:
    std::string m_path;
    bool m_bSaved = false;
};

// Answers read requests from a loaded file.
class CICMRouterFromDCF : public CICMAbstractDCFRouter {
public:
    CICMRouterFromDCF() : CICMAbstractDCFRouter(false) {}
    int16_t Load(const std::string& path) { return m_file.Load(path); }
};

}  // namespace vm::vorn
