// The widget extension.
namespace ovellin::widgets {}
