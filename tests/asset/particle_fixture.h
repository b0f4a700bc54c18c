// A fresh particle world for each test: empty type and system tables, no
// emitters counted, the generator at a fixed seed, the console captured,
// and one system and one type to work with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "asset/particle_emitter.h"
#include "asset/particle_system.h"
#include "asset/particle_system_update.h"
#include "asset/particle_type.h"
#include "core/debug_console.h"
#include "core/random_well512.h"
#include "../core/capture_console.h"

class ParticleTest : public ::testing::Test {
protected:
    void StartParticles(uint32_t seed)
    {
        ParticleType_DeleteAll();
        ParticleSystem_FreeTable();
        RandomWell512::SetSeed(seed);
        m_previousConsole = MainConsole;
        MainConsole = &m_console;
        m_system = ParticleSystem_NewRecord();
        m_type = ParticleType_Create();
    }
    void TearDown() override
    {
        MainConsole = m_previousConsole;
        ParticleSystem_FreeTable();
        ParticleType_DeleteAll();
    }
    const Particle& At(int32_t i) const { return ParticleSystem_Get(m_system)->particles[i]; }

    CaptureConsole m_console;
    IDebugConsole* m_previousConsole = nullptr;
    int32_t m_system = -1;
    int32_t m_type = -1;
};
