	-- The movie starts again each time it reaches its end.
	local hMovie = hud.getComponent ( this.getUser ( ), "MediaHUD.Movie" )
	if hud.getMoviePlaybackProgress ( hMovie ) >= 255 then
		hud.stopMovie ( hMovie )
		hud.playMovie ( hMovie )
	end
