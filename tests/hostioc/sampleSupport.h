// The sample module behind sample.dbd: registrars, variables, a subroutine and one device
// table per record type, whose behaviour each test sets per record name.
#pragma once

#include <functional>
#include <string>

#include "dbCommon.h"

// What the sample device support does for one record.
struct SampleBehaviour {
    long initResult = 0;
    std::function<long(dbCommon *)> io; // the read or write routine's work; nullptr returns 0
    int nInit = 0;
    int nIo = 0;
};

// The behaviour of the record with that name, made on first use.
SampleBehaviour &sampleBehaviour(const std::string &recordName);

extern int sampleRegistrarCalls;
extern int sampleIncludedRegistrarCalls;
extern int sampleIntVar;
extern double sampleDoubleVar;
extern int sampleIncludedVar;

extern "C" void hostiocSampleRegister(void);

// Runs the generated registration once per process.
void registerSampleOnce();
