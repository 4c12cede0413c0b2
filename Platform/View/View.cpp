// The declarative view layer.
namespace ovellin::view {}
