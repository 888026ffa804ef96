#pragma once

#include <string>

#include "diagnosis/diagnosis.h"
#include "server/http.h"

namespace posebridge {

// GET /diagnosis: who listens at the configured destination, whether or
// not the bridge runs, as one JSON object.
void reportDiagnosis(ResponseWriter& writer, const Request& request);
// Its body: destination, port, thisPC, listeners and listenersError.
std::string diagnosisJson(const Diagnosis& diagnosis);

}  // namespace posebridge
