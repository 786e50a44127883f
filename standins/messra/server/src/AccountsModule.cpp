#include "AccountsModule.h"

#include "ModuleFile.h"

namespace messra_server {
namespace {

// Account states the operator keeps in the configuration (re-read on reload): a disabled account is
// refused by SASL with account-disabled; a limited one is signed in and at once put out with a
// policy-violation stream error, as a server under a login ban does. Prosody's own stores have no
// such states.
constexpr char kModule[] = R"lua(
local disabled, limited;
local function load()
	disabled = module:get_option_set("messra_disabled_accounts", {});
	limited = module:get_option_set("messra_limited_accounts", {});
end
load();
module:hook_global("config-reloaded", load);

-- Each session gets a SASL profile of its own: its credential look-ups report a disabled account.
module:hook("stream-features", function(event)
	local handler = event.origin.sasl_handler;
	if not handler or not handler.profile then return; end
	for name, lookup in pairs(handler.profile) do
		if type(lookup) == "function" and (name:match("^scram_") or name == "plain_test" or name == "plain") then
			handler.profile[name] = function(self, username, ...)
				local result = table.pack(lookup(self, username, ...));
				if result.n > 0 and result[result.n] == true and disabled:contains(username) then
					result[result.n] = false;
				end
				return table.unpack(result, 1, result.n);
			end
		end
	end
end, -1);

-- When the signed-in stream restarts, in place of its features: the client is waiting then, with
-- nothing of its own in flight, and reads the error as the stream's.
module:hook("stream-features", function(event)
	local session = event.origin;
	if session.username and limited:contains(session.username) then
		session:close({ condition = "policy-violation", text = "login limited" });
		return true;
	end
end, 100);
)lua";

}  // namespace

bool WriteAccountsModule(const std::string& dir) {
  return WriteModuleFile(dir, "mod_messra_accounts.lua", kModule);
}

}  // namespace messra_server
