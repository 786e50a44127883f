// A library the loading tests open by its Windows name.
extern "C" int PluginAnswerForTesting() { return 42; }
