// A fake GitHub on loopback for the tests.
namespace ovellin::fakes {}
