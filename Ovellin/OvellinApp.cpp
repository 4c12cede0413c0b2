// The application's services, model and windows.
namespace ovellin::app {}
