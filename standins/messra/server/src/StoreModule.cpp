#include "StoreModule.h"

#include "ModuleFile.h"

namespace messra_server {
namespace {

// Every archived message is its own transaction (two for a chat message: the sender's archive and
// the recipient's), and SQLite's default (synchronous=FULL) waits for the disk at each commit. In WAL
// mode synchronous=NORMAL syncs the log only at checkpoints: the database stays consistent whatever
// happens, a crash of the server loses nothing committed, and only a power cut or a crash of the
// machine can lose the last commits. SQLite keeps the level per connection, so it is set on the
// storage's own connection, each time that connects, and never inside a transaction (it refuses).
constexpr char kStoreModule[] = R"lua(
local function tune(engine)
	if engine.params.driver ~= "SQLite3" or not engine.conn then return; end
	local conn = engine.conn;
	conn:commit(); -- ends a transaction the driver may hold open
	local stmt, err = conn:prepare("PRAGMA synchronous=NORMAL");
	local ok = stmt and stmt:execute();
	if stmt then stmt:close(); end
	conn:commit();
	local level;
	local check = conn:prepare("PRAGMA synchronous");
	if check and check:execute() then
		for row in check:rows() do level = row[1]; end
		check:close();
	end
	conn:commit();
	if ok and tonumber(level) == 1 then
		module:log("info", "SQLite storage %s: synchronous=NORMAL on its WAL journal", engine.params.database);
	else
		module:log("error", "SQLite storage %s: synchronous=NORMAL refused (%s); every commit waits for the disk",
			engine.params.database, tostring(err or level));
	end
end

local function watch(engine)
	if engine.messra_tuned then return; end
	engine.messra_tuned = true;
	local onconnect = engine.onconnect;
	-- Before the storage's own set-up, which can leave a read transaction open.
	engine.onconnect = function(self, ...)
		tune(self);
		return onconnect(self, ...);
	end
	tune(engine);
end

-- Opening a store loads the storage, which makes its engine (it connects on first use).
module:open_store();
for _, engine in pairs(module:shared("/*/sql/connections")) do
	watch(engine);
end
)lua";

}  // namespace

bool WriteStoreModule(const std::string& dir) {
  return WriteModuleFile(dir, "mod_messra_store.lua", kStoreModule);
}

}  // namespace messra_server
