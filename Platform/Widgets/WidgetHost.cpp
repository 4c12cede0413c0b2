// The widget host: loads the widget plug-in and shows its entries.
namespace ovellin::widgets {}
