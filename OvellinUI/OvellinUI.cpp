// OvellinUI: the watcher card views.
namespace ovellin::ui {}
