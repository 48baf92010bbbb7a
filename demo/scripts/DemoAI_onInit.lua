	-- The user enters the scene of the turning cube and gets the HUD: a label at the top, a blue button that
	-- turns orange when clicked and, low on the left, a list, an edit box, a slider and a check box.
	application.setCurrentUserScene ( "Main" )
	hud.newTemplateInstance ( this.getUser ( ), "DemoHUD", "DemoHUD" )
	-- The list's rows: one column across the whole list, three rows of the words the demo's font has.
	local hList = hud.getComponent ( this.getUser ( ), "DemoHUD.Rows" )
	hud.addListColumn ( hList )
	hud.setListColumnWidthAt ( hList, 0, 100 )
	hud.addListItem ( hList, "Veltane" )
	hud.addListItem ( hList, "demo" )
	hud.addListItem ( hList, "motion" )
