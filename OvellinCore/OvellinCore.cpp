// OvellinCore: model, shared store, GitHub client, loaders, watchers, engine.
namespace ovellin {}
