// Which spell the one mechanic details overlay shows.
export class MechanicDetailsState {
  spellId = $state<number | null>(null);

  open(spellId: number): void {
    this.spellId = spellId;
  }

  close(): void {
    this.spellId = null;
  }
}

export const mechanicDetails = new MechanicDetailsState();
