// Errors and small helpers for the storage coding of records: every record
// writes itself as a JSON value with keys equal to its field names
// (`JSON encode() const`) and reads itself back strictly
// (`static T decode(const JSON&)`, throwing DecodingError).
#pragma once
#include <stdexcept>
#include <string>

namespace ovellin {

// A stored record is missing a required key or holds a value of the wrong kind.
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A record cannot be written (for example a number that is not finite).
class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace ovellin
