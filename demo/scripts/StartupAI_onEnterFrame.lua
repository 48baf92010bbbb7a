	-- The loading game: install the pack the start-up document names and launch it at once with its network
	-- configuration. The client opens the pack when the whole of it has come, and keeps this game running
	-- meanwhile, so that its bar shows how far the download has come; a download that fails the client reports,
	-- and stops. The step reached is kept in the user's environment between frames.
	local sPack = application.getCurrentUserEnvironmentVariable ( "VyrStartUpOptions.PackURI" )
	local sConfig = application.getCurrentUserEnvironmentVariable ( "VyrStartUpOptions.ConfigURI" )
	local nStep = application.getCurrentUserEnvironmentVariable ( "Startup.Step" ) or 0
	if ( sPack == nil ) or ( sPack == "" ) then return end
	if nStep == 0 then
		system.install ( sPack )
		system.launch ( sPack, sConfig or "" )
		application.setCurrentUserEnvironmentVariable ( "Startup.Step", 1 )
	end
	-- The status runs from 0 to 1 while the pack comes; below 0 nothing is known yet, or the download failed.
	local nStatus = math.clamp ( system.getInstallationStatus ( sPack ), 0, 1 )
	hud.setProgressValue ( hud.getComponent ( this.getUser ( ), "StartupHUD.Bar" ), nStatus * 255 )
