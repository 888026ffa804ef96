#pragma once

#include <string>

#include "diagnosis/diagnosis.h"
#include "server/http.h"

namespace posebridge {

// GET /diagnosis: who listens at the configured destination, whether or
// not the bridge runs, and which head tracker games will load, as one JSON
// object.
void reportDiagnosis(ResponseWriter& writer, const Request& request);
// Its body: destination, port, thisPC, listeners, listenersError and games
// (null where there is no registry).
std::string diagnosisJson(const Diagnosis& diagnosis);

// GET /log: the program's last console and log lines as text, oldest first.
void reportLog(ResponseWriter& writer, const Request& request);

// GET /report: the whole plain-text report to paste when asking for help,
// redacted, under 64 KB.
void reportReport(ResponseWriter& writer, const Request& request);

}  // namespace posebridge
