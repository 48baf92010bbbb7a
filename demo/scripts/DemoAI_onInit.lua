	-- The user enters the scene of the turning cube and gets the HUD: a label at the top and a blue button that
	-- turns orange when clicked.
	application.setCurrentUserScene ( "Main" )
	hud.newTemplateInstance ( this.getUser ( ), "DemoHUD", "DemoHUD" )
