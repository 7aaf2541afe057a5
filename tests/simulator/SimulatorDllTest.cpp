// Through the DLL: the programs' own call sequences against bin/Kestro.dll,
// with its environment variables and its trace file.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Kestro.h"

namespace {

double nowSeconds() {
    LARGE_INTEGER c, f;
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    return (double)c.QuadPart / (double)f.QuadPart;
}

std::string tempPath(const char* name) {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    return std::string(dir) + "kestro-sim-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Each test starts from the default boards, no trace, and a closed driver.
class SimulatorDll : public ::testing::Test {
protected:
    void SetUp() override {
        SetEnvironmentVariableA("KESTRO_SIM_CONFIG", nullptr);
        SetEnvironmentVariableA("KESTRO_SIM_TRACE", nullptr);
    }
    void TearDown() override {
        Qlem_CloseDriver();
        SetEnvironmentVariableA("KESTRO_SIM_CONFIG", nullptr);
        SetEnvironmentVariableA("KESTRO_SIM_TRACE", nullptr);
    }
};

TEST_F(SimulatorDll, DefaultBoardsDescribeThemselves) {
    uint16_t count = 0;
    ASSERT_EQ(0, Qlem_OpenDriver(&count));
    ASSERT_EQ(2, count);
    struct Expected {
        const char* name;
        uint16_t channels;
        uint32_t model;
        uint16_t vendor, device, subVendor, subDevice;
        uint8_t subAux;
    } expected[2] = {
        {"KA-1608 Sim", 16, 0x1608, 0x1d7a, 0x1608, 0x1d7a, 0x0001, 0x01},
        {"KA-0416 Sim", 4, 0x0416, 0x1d7a, 0x0416, 0x1d7a, 0x0002, 0x02},
    };
    for (uint16_t b = 0; b < 2; ++b) {
        DeviceInfo device;
        CardInfo card;
        char name[kModelNameSize] = "Unknow Device";
        ASSERT_EQ(0, Qlem_GetCardInfo(b, &device, &card, name));
        EXPECT_STREQ(expected[b].name, name);
        EXPECT_EQ(expected[b].channels, card.AIChannels);
        EXPECT_EQ(expected[b].model, card.ModelNo);
        EXPECT_EQ(expected[b].vendor, device.VendorID);
        EXPECT_EQ(expected[b].device, device.DeviceID);
        EXPECT_EQ(expected[b].subVendor, device.SubVendor);
        EXPECT_EQ(expected[b].subDevice, device.SubDevice);
        EXPECT_EQ(expected[b].subAux, device.SubAux);
    }
}

TEST_F(SimulatorDll, PacedBlockTakesItsTime) {
    uint16_t count = 0;
    ASSERT_EQ(0, Qlem_OpenDriver(&count));
    ASSERT_EQ(0, Qlem_ConfigAI(0, 2, 2048, 0, 0));
    float samples[100];
    double t0 = nowSeconds();
    ASSERT_EQ(0, Qlem_StartAI(0, 0, 0, 1000.0f, 100));
    ASSERT_EQ(0, Qlem_GetAIBuffer(0, 100, samples));
    double elapsed = nowSeconds() - t0;
    ASSERT_EQ(0, Qlem_StopAI(0));
    EXPECT_GE(elapsed, 0.095);
    EXPECT_LT(elapsed, 2.0);
}

}  // namespace
