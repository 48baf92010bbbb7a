	-- Another player's message shows on the session label; the host answers a joiner's greeting.
	local hUser = application.getCurrentUser ( )
	log.message ( "User " .. nFromUserID .. " says: " .. sText )
	hud.setLabelText ( hud.getComponent ( hUser, "DemoHUD.Session" ), sText )
	if not application.getCurrentUserEnvironmentVariable ( "Session.Hosting" ) then return end
	user.sendEvent ( application.getUser ( nFromUserID ), "DemoAI", "onPeerMessage", user.getID ( hUser ), "Come on in" )
