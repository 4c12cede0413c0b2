// The version of the program, for the About box and usage events.
namespace ovellin {
const char* programVersion() { return "0.1.0"; }
}
