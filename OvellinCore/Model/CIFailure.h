// Why a CI check failed: a reason chip (label and symbol) with the one log
// line, step or check name that explains it (CIFailureClassifier.h finds it).
#pragma once
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "OvellinCore/Coding/JSON.h"
#include "Platform/Foundation/Date.h"

namespace ovellin {

enum class CIFailureReason {
    tests,
    lint,
    typecheck,
    build,
    security,
    deploy,
    migrations,
    timeout,
    cancelled,
    outOfDisk,
    outOfMemory,
    network,
    mergeConflict,
    access,
    startupFailure,
    actionRequired,
    infra,
    unknown,
};

namespace CIFailureReasons {

// Every reason in declaration order.
const std::array<CIFailureReason, 18>& allCases();
// The stored text: the case name.
std::string_view rawValue(CIFailureReason reason);
// The reason whose case name is exactly `text`; nothing for any other text.
std::optional<CIFailureReason> fromRaw(std::string_view text);
// The localized chip text ("Tests failed", "Out of memory" …).
std::string label(CIFailureReason reason);
// The name of the reason's symbol image.
std::string_view symbol(CIFailureReason reason);
// A failure of the CI machinery (time limit, cancellation, disk, memory,
// network, startup, runner) rather than of the code.
bool isInfrastructure(CIFailureReason reason);

}  // namespace CIFailureReasons

// One classified CI failure.
struct CIFailure {
    CIFailureReason reason = CIFailureReason::unknown;
    std::optional<std::string> detail;
    Date classifiedAt{};

    // {"reason", "detail" (only when present), "classifiedAt" (stored date)}.
    JSON encode() const;
    // Strict: "reason" and "classifiedAt" are required, "detail" may be
    // missing or null. Throws DecodingError.
    static CIFailure decode(const JSON& json);

    friend bool operator==(const CIFailure&, const CIFailure&) = default;
};

}  // namespace ovellin

template <>
struct std::hash<ovellin::CIFailure> {
    std::size_t operator()(const ovellin::CIFailure& failure) const noexcept;
};
